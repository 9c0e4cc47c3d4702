#pragma once

#include <functional>
#include <mutex>

// A call that tests can hold back: `pass` runs the gate a test has set, on the caller's thread,
// with the call's key, so that the test can act as a person would while a slow disk answers.
// Without a gate it does nothing.
template <typename Key>
class TestGate {
public:
    void set(std::function<void(const Key &)> gate) {
        std::lock_guard lock(m_mutex);
        m_gate = std::move(gate);
    }
    void pass(const Key &key) const {
        std::function<void(const Key &)> gate;
        {
            std::lock_guard lock(m_mutex);
            gate = m_gate;
        }
        if (gate)
            gate(key);
    }

private:
    mutable std::mutex m_mutex;
    std::function<void(const Key &)> m_gate;
};
