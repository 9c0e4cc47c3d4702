#pragma once

// A window that may hold edits stored nowhere yet (the template editor). When the desktop's
// session is saved and the session manager lets the program ask the user, the program asks each
// such window, as the window's own close would, whether its edits may go.
class UnsavedEdits {
public:
    virtual ~UnsavedEdits() = default;

    virtual bool holdsUnsavedEdits() const = 0;
    // Asks the user, in a question this call waits for, whether the edits may go: true when
    // they may (the window closes without them), false when the user keeps them.
    virtual bool askToLetEditsGo() = 0;
};
