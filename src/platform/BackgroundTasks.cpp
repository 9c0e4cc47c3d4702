#include "BackgroundTasks.h"

#include "LocalizedError.h"

namespace BackgroundTasks {

QThreadPool *pool() {
    static QThreadPool *instance = [] {
        auto *p = new QThreadPool; // lives for the whole run; never waited for at exit
        p->setMaxThreadCount(qMax(4, QThread::idealThreadCount()));
        return p;
    }();
    return instance;
}

QString describe(std::exception_ptr error) {
    if (!error)
        return {};
    try {
        std::rethrow_exception(error);
    } catch (const LocalizedError &e) {
        return e.localizedDescription();
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("Неизвестная ошибка.");
    }
}

} // namespace BackgroundTasks
