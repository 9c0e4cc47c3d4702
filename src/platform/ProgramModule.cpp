#include "ProgramModule.h"

#include "BundleLocations.h"

#include <QFile>

#include <dlfcn.h>

namespace ProgramModule {

void *entry(const QString &name, const char *symbol, QString *error) {
    const QByteArray path = QFile::encodeName(BundleLocations::auxiliaryExecutable(name));
    void *module = dlopen(path.constData(), RTLD_NOW | RTLD_LOCAL);
    void *function = module ? dlsym(module, symbol) : nullptr;
    if (!function && error)
        *error = QString::fromLocal8Bit(dlerror());
    return function;
}

} // namespace ProgramModule
