#include <QtTest>
class TestCashUpBloc : public QObject { Q_OBJECT private slots: void none() {} };
QTEST_MAIN(TestCashUpBloc)
#include "test_cash_up_bloc.moc"
