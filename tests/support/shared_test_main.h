#pragma once

// Included before the test sources of a folder's shared objects: QTEST_MAIN and
// QTEST_GUILESS_MAIN register the test class under TUVANE_TEST_PROGRAM, with the body of Qt's
// main, instead of defining main.
#include "support/test_programs.h"

#include <QtTest/qtest.h>

#undef QTEST_MAIN_WRAPPER
#define QTEST_MAIN_WRAPPER(TestObject, ...)                                                                            \
    static int tuvaneRun##TestObject(int argc, char* argv[])                                                           \
    {                                                                                                                  \
        TESTLIB_SELFCOVERAGE_START(#TestObject)                                                                        \
        QT_PREPEND_NAMESPACE(QTest::Internal::callInitMain)<TestObject>();                                             \
        __VA_ARGS__                                                                                                    \
        TestObject tc;                                                                                                 \
        QTEST_SET_MAIN_SOURCE_PATH                                                                                     \
        return QTest::qExec(&tc, argc, argv);                                                                          \
    }                                                                                                                  \
    static const ::tuvane::test::TestProgramEntry tuvaneEntry##TestObject(TUVANE_TEST_PROGRAM, &tuvaneRun##TestObject);
