#include <QtTest>

class DisplayformTest : public QObject {
    Q_OBJECT
private slots:
    void placeholder() {}
};

QTEST_MAIN(DisplayformTest)
#include "test_displayform.moc"
