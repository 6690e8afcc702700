/*
 * Keeps the last known power source and signals its changes over a bus connection of its own. The
 * constructor subscribes to property changes and then asks for the present value; the answer
 * arrives through Take and later changes through onPropertiesChanged, and both update m_onBattery.
 * Without a bus connection neither step happens and no signal is emitted.
 */
#include "app/services/PowerStatus.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QUuid>

namespace qlx::ui {
namespace {

const QString kService = QStringLiteral("org.freedesktop.UPower");
const QString kPath = QStringLiteral("/org/freedesktop/UPower");
const QString kInterface = QStringLiteral("org.freedesktop.UPower");
const QString kProperties = QStringLiteral("org.freedesktop.DBus.Properties");
const QString kOnBattery = QStringLiteral("OnBattery");

QDBusConnection Connect(const QString& address, const QString& name) {
    if (address.isEmpty()) {
        return QDBusConnection::connectToBus(QDBusConnection::SystemBus, name);
    }
    return QDBusConnection::connectToBus(address, name);
}

}  // namespace

// The random part makes the connection name unique, so the destructor closes this object's
// connection and no other. m_name must stay declared before m_bus, because Connect reads it during
// initialisation.
PowerStatus::PowerStatus(const QString& busAddress, QObject* parent)
    : QObject(parent),
      m_name(QStringLiteral("qlx-power-") + QUuid::createUuid().toString(QUuid::WithoutBraces)),
      m_bus(Connect(busAddress, m_name)) {
    if (!m_bus.isConnected()) {
        return;
    }
    // Subscribed before the query, so a change made while the answer is under way is not missed.
    m_bus.connect(kService, kPath, kProperties, QStringLiteral("PropertiesChanged"), this,
                  SLOT(onPropertiesChanged(QString, QVariantMap, QStringList)));
    Query();
}

PowerStatus::~PowerStatus() {
    QDBusConnection::disconnectFromBus(m_name);
}

void PowerStatus::Query() {
    QDBusMessage get = QDBusMessage::createMethodCall(kService, kPath, kProperties, QStringLiteral("Get"));
    get << kInterface << kOnBattery;
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(get), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* call) {
        const QDBusPendingReply<QDBusVariant> reply = *call;
        call->deleteLater();
        const QVariant value = reply.isError() ? QVariant() : reply.value().variant();
        // An error reply leaves an invalid QVariant, so it fails here just like a value of another
        // type.
        if (value.typeId() != QMetaType::Bool) {
            emit answered(false);
            return;
        }
        Take(value.toBool());
        emit answered(true);
    });
}

void PowerStatus::Take(bool onBattery) {
    // The first value only sets the starting point: changed is emitted when a known value turns
    // into the other one.
    const bool change = m_onBattery.has_value() && *m_onBattery != onBattery;
    m_onBattery = onBattery;
    if (change) {
        emit changed(onBattery);
    }
}

void PowerStatus::onPropertiesChanged(const QString& interfaceName, const QVariantMap& changedProperties,
                                      const QStringList& invalidated) {
    if (interfaceName != kInterface) {
        return;
    }
    const auto it = changedProperties.constFind(kOnBattery);
    if (it != changedProperties.constEnd() && it->typeId() == QMetaType::Bool) {
        // UPower signals the property only when it changes.
        const bool change = !m_onBattery.has_value() || *m_onBattery != it->toBool();
        m_onBattery = it->toBool();
        if (change) {
            emit changed(*m_onBattery);
        }
    } else if (invalidated.contains(kOnBattery)) {
        // An invalidated property is named without its new value, so it has to be asked for.
        Query();
    }
}

}  // namespace qlx::ui
