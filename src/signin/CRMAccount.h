#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// The signed-in user as the CRM sees it.
struct CRMAccount {
    enum class Role {
        employee,
        administrator,
    };

    // The text shown for a role ("Сотрудник", "Администратор").
    static QString rawValue(Role role);
    // The administrator group wins over the employee group; names are compared exactly.
    static std::optional<Role> roleFromGroups(const QStringList &groups);

    QString name;
    // Without duplicates, ascending.
    QStringList groups;
    Role role = Role::employee;

    friend bool operator==(const CRMAccount &, const CRMAccount &) = default;
};
