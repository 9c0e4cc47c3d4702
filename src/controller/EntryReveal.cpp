#include "EntryReveal.h"

EntryReveal::EntryReveal(const QUuid &id)
    : m_id(id)
    , m_requestID(QUuid::createUuid()) {}
