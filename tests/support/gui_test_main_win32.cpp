// Test main for the suites that create the panel on Windows: the common controls the panel uses
// registered, as the program's entry does, and the program's identity and resources installed.
#include "app/program_identity.h"
#include "res/resource.h"
#include "resources.h"

#include <commctrl.h>
#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    const INITCOMMONCONTROLSEX classes{sizeof(INITCOMMONCONTROLSEX),
                                       ICC_PROGRESS_CLASS | ICC_STANDARD_CLASSES};
    InitCommonControlsEx(&classes);
    InstallTunerHostIdentity();
    InstallResources(&ProgramResources());
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
