/*
 * Stores the detail also as UTF-8 bytes that what() can point into.
 */
#include "HttpsFailure.h"

HttpsFailure::HttpsFailure(Kind kind, QString detail)
    : m_kind(kind)
    , m_detail(std::move(detail))
    , m_what(m_detail.toUtf8()) {}
