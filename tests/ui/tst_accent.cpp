/*
 * Measures text contrast on prominent buttons, in two tints and five states, and on red error
 * text. Each row builds a window of its own, shows it, puts the control into the row's state and
 * has WindowFixture measure what is painted. The style set in initTestCase() applies to every row.
 */
#include "TestEnvironment.h"
#include "WindowFixture.h"

#include "ui/app/ProgramStyle.h"
#include "ui/widgets/Accent.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

// The program's tinted controls read at 4.5:1 or better as the program's style paints them,
// in every state a person meets them in: measured on a grab of the control, text pixels against
// the pixels behind them.
class TestAccent : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        TestEnvironment::prepare();
        QApplication::setStyle(new ProgramStyle);
    }

    void tintedControlsRead_data() {
        QTest::addColumn<QString>("control");
        QTest::addColumn<QString>("state");
        // Two tints by five states give ten rows, named like "stop, hovered".
        for (const char *control : {"prominent", "stop"})
            for (const char *state : {"normal", "hovered", "pressed", "focused", "disabled"})
                QTest::newRow((QByteArray(control) + ", " + state).constData())
                    << QString::fromLatin1(control) << QString::fromLatin1(state);
        QTest::newRow("error text") << QStringLiteral("red text") << QStringLiteral("normal");
    }

    void tintedControlsRead() {
        QFETCH(QString, control);
        QFETCH(QString, state);
        QWidget window;
        auto *layout = new QVBoxLayout(&window);
        // An ordinary button ahead of the tinted one in the tab order, so that the first focus
        // need not land on the control being measured.
        layout->addWidget(new QPushButton(QStringLiteral("Отмена"), &window));
        QWidget *tinted = nullptr;
        if (control == QStringLiteral("red text")) {
            auto *label = new QLabel(QStringLiteral("Не удалось сохранить запись."), &window);
            Accent::showTextInRed(label);
            tinted = label;
        } else {
            auto *button = new QPushButton(QStringLiteral("Остановить и сохранить"), &window);
            Accent::makeProminent(button, control == QStringLiteral("stop") ? Accent::red()
                                                                            : Accent::teal());
            tinted = button;
        }
        layout->addWidget(tinted);
        QVERIFY(WindowFixture::showActive(window));
        // States are set once the window is active, without real input: WA_UnderMouse is the flag
        // styles read as hovering, and setDown() paints a press without a click. "normal" matches
        // no branch. The cast to QPushButton holds because the label has a "normal" row only.
        if (state == QStringLiteral("hovered"))
            tinted->setAttribute(Qt::WA_UnderMouse);
        else if (state == QStringLiteral("pressed"))
            static_cast<QPushButton *>(tinted)->setDown(true);
        else if (state == QStringLiteral("focused"))
            tinted->setFocus();
        else if (state == QStringLiteral("disabled"))
            tinted->setEnabled(false);
        const double contrast = WindowFixture::textContrast(*tinted);
        QVERIFY2(contrast >= 4.5, qPrintable(QString::number(contrast)));
    }
};

QTEST_MAIN(TestAccent)
#include "tst_accent.moc"
