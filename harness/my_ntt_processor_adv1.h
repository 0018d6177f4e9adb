// Placeholder for a faster number-theoretic transform: no data and no operations yet, only the
// virtual destructor.
#pragma once

class CMyNTTProcessor_Adv1 {
public:
    CMyNTTProcessor_Adv1() = default;
    virtual ~CMyNTTProcessor_Adv1() = default;
};
