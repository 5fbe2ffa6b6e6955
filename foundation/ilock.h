// The two-operation lock object that a signal emission takes, so that one
// emission routine serves locked and unlocked event sources.
#pragma once

class ILock {
public:
    virtual void lock() = 0;
    virtual void unlock() = 0;

protected:
    // Lock objects live on the stack at the emission site; nobody deletes
    // one through this interface.
    ~ILock() = default;
};

// The lock of a source that only one thread uses: does nothing.
class NullLock final : public ILock {
public:
    void lock() override { }
    void unlock() override { }
};
