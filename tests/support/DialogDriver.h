#pragma once

#include <QApplication>
#include <QDialog>
#include <QPointer>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>

// Runs `act` on the next modal dialog of type `Dialog` once it is shown; a
// dialog that is still open a second later is rejected, so a test fails
// instead of hanging.
template<typename Dialog>
void onNextDialog(std::function<void(Dialog *)> act)
{
    // Owned by the application, so a timer whose dialog never showed is
    // still released at the end.
    auto *timer = new QTimer(QCoreApplication::instance());
    auto seen = std::make_shared<QPointer<Dialog>>();
    auto acted = std::make_shared<bool>(false);
    auto ticks = std::make_shared<int>(0);
    QObject::connect(timer, &QTimer::timeout, [timer, act, seen, acted, ticks] {
        auto *d = qobject_cast<Dialog *>(QApplication::activeModalWidget());
        if (!*acted) {
            if (d) {
                *acted = true;
                *seen = d;
                act(d);
            }
            return;
        }
        if (!d || d != seen->data()) {
            timer->stop();
            timer->deleteLater();
        } else if (++*ticks > 100) {
            QTest::qFail("dialog left open", __FILE__, __LINE__);
            static_cast<QDialog *>(d)->reject();
        }
    });
    timer->start(10);
}

// While it lives, answers every modal dialog of type `Dialog` with `act`
// and counts them; a test that expects none checks count() == 0.
template<typename Dialog>
class DialogAnswers
{
public:
    explicit DialogAnswers(std::function<void(Dialog *)> act) : m_act(std::move(act))
    {
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            auto *d = qobject_cast<Dialog *>(QApplication::activeModalWidget());
            if (!d || d == m_last.data())
                return;
            m_last = d;
            ++m_count;
            m_act(d);
        });
        m_timer.start(10);
    }
    int count() const { return m_count; }

private:
    std::function<void(Dialog *)> m_act;
    QTimer m_timer;
    QPointer<Dialog> m_last;
    int m_count = 0;
};
