#pragma once

#include <QTemporaryFile>

#include <sys/types.h>
#include <unistd.h>

// The owner checks are tried on files of another user, "nobody". Only a process that may change
// owners (root, as CI runs the tests) can make them; a case that needs one skips elsewhere.
namespace OtherUser {

constexpr uid_t id = 65534;
constexpr const char *cannotGiveAway =
    "Only a process that may change owners (root) can give a file to another user.";

// Whether this process can give files away, tried once on a file of its own.
inline bool canGiveFilesAway() {
    static const bool can = [] {
        QTemporaryFile probe;
        return probe.open() && ::fchown(probe.handle(), id, id) == 0;
    }();
    return can;
}

} // namespace OtherUser
