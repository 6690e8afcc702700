#pragma once
// Watches the power source (mains or battery) through UPower's OnBattery
// property on D-Bus and reports each change. Where no UPower answers nothing is
// reported. Only signals of the bus name org.freedesktop.UPower are taken.

#include <QDBusConnection>
#include <QObject>
#include <QString>

#include <optional>

class QDBusPendingCallWatcher;

namespace qlx::ui {

class PowerStatus : public QObject {
    Q_OBJECT

public:
    // busAddress empty: the system bus.
    explicit PowerStatus(const QString& busAddress = {}, QObject* parent = nullptr);
    ~PowerStatus() override;

    bool IsConnected() const { return m_bus.isConnected(); }
    // The last OnBattery value UPower gave; none before its first answer.
    std::optional<bool> OnBattery() const { return m_onBattery; }

signals:
    // The power source changed between mains and battery.
    void changed(bool onBattery);
    // The question for the present value was answered (ok) or failed: no UPower.
    void answered(bool ok);

private slots:
    void onPropertiesChanged(const QString& interfaceName, const QVariantMap& changed, const QStringList& invalidated);

private:
    void Query();
    void Take(bool onBattery);

    QString m_name;
    QDBusConnection m_bus;
    std::optional<bool> m_onBattery;
};

}  // namespace qlx::ui
