/*
 * Makes the engine link by passing the call to MakeRmEngineLink.
 */
#include "app/EngineLink.h"

#include "app/RmEngineLink.h"

namespace qlx::ui {

std::unique_ptr<EngineLink> MakeEngineLink() {
    return MakeRmEngineLink();
}

}  // namespace qlx::ui
