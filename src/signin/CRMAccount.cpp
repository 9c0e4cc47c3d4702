/*
 * Maps group names to a role and a role to its display text. Groups that match neither known name
 * give nullopt, not the employee role, so callers must handle that case.
 */
#include "CRMAccount.h"

namespace {

const QString employeeText = QStringLiteral("Сотрудник");
const QString administratorText = QStringLiteral("Администратор");

} // namespace

QString CRMAccount::rawValue(Role role) {
    return role == Role::administrator ? administratorText : employeeText;
}

std::optional<CRMAccount::Role> CRMAccount::roleFromGroups(const QStringList &groups) {
    if (groups.contains(QStringLiteral("corvane_crm_admin"), Qt::CaseSensitive))
        return Role::administrator;
    if (groups.contains(QStringLiteral("corvane_crm_employee"), Qt::CaseSensitive))
        return Role::employee;
    return std::nullopt;
}
