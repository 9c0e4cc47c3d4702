/*
 * Classifies the loader's error text by comparing it with texts rebuilt from libc's translation
 * and strerror, since dlerror() gives no error number.
 */
#include "LoaderMessage.h"

#include "InstallationError.h"

#include <cerrno>
#include <cstring>
#include <dlfcn.h>
#include <libintl.h>

LoaderMessage LoaderMessage::take() {
    const char *text = dlerror();
    return LoaderMessage(text ? QByteArray(text) : QByteArray());
}

LoaderMessage::LoaderMessage(QByteArray text)
    : m_text(std::move(text)) {}

// The text before the first ": ", or empty when there is none.
QByteArray LoaderMessage::object() const {
    const qsizetype colon = m_text.indexOf(": ");
    return colon > 0 ? m_text.left(colon) : QByteArray();
}

bool LoaderMessage::notFound() const {
    const QByteArray object = this->object();
    if (object.isEmpty())
        return false;
    const QByteArray cannotOpen =
        object + ": " + dgettext("libc", "cannot open shared object file");
    // Any other errno text at the end, such as that of EACCES, fails both comparisons.
    return m_text == cannotOpen || m_text == cannotOpen + ": " + std::strerror(ENOENT);
}

int LoaderMessage::momentaryCode() const {
    for (const int code : InstallationError::momentaryCodes)
        if (m_text.endsWith(QByteArray(": ") + std::strerror(code)))
            return code;
    return 0;
}
