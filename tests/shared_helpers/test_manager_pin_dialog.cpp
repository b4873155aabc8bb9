/*
 * Runs a QtTest class that declares no slots, without a GUI.
 */
#include <QtTest>
class T : public QObject { Q_OBJECT };
QTEST_GUILESS_MAIN(T)
#include "test_manager_pin_dialog.moc"
