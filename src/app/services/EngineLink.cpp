/*
 * Binds the engine interface to the RM implementation the program uses.
 */
#include "app/services/EngineLink.h"

#include "app/services/RmEngineLink.h"

namespace qlx::ui {

std::unique_ptr<EngineLink> MakeEngineLink() {
    return MakeRmEngineLink();
}

}  // namespace qlx::ui
