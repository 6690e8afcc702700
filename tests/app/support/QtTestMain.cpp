// main() of the user-interface tests (see RunUiTests).

#include "UiTestSupport.h"

int main(int argc, char** argv) { return qlx::ui::testing::RunUiTests(argc, argv); }
