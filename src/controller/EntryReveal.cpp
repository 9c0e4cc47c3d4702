/*
 * Stamps each newly built request with a fresh UUID; copies keep it.
 */
#include "EntryReveal.h"

EntryReveal::EntryReveal(const QUuid &id, Placement placement)
    : m_id(id)
    , m_requestID(QUuid::createUuid())
    , m_placement(placement) {}
