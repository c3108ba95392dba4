#include "support/testsupport.h"

#include "ui/controls.h"

#include <QByteArray>
#include <QtGlobal>

#include <cstdlib>

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    // Headless unless a display is asked for, also when CTest lists the tests.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // The tests' store lives in a folder of their own, never in the user's.
    tracetext::test::TTempDir Config;
    ::setenv("XDG_CONFIG_HOME", Config.Path().c_str(), 1);
    tracetext::TApplication Application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
