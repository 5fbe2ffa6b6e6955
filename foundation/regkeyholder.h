// An open registry key that closes itself when it goes.
#pragma once

#include "platform/registry/registry.h"

class RegKeyHolder {
public:
    RegKeyHolder() = default;
    ~RegKeyHolder()
    {
        if (m_key)
            RegCloseKey(m_key);
    }
    RegKeyHolder(const RegKeyHolder&) = delete;
    RegKeyHolder& operator=(const RegKeyHolder&) = delete;
    // Where RegOpenKeyExW or RegCreateKeyExW puts the key.
    PHKEY out() { return &m_key; }
    HKEY get() const { return m_key; }

private:
    HKEY m_key {};
};
