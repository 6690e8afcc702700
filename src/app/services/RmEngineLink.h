#pragma once
// The engine link of the program: every call goes to the engine's flat
// interface (engine/rm/RM.h) with the handles it made.

#include "app/services/EngineLink.h"

namespace qlx::ui {

std::unique_ptr<EngineLink> MakeRmEngineLink();

}  // namespace qlx::ui
