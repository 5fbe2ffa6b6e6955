// The object base of the application framework: run-time classes, the
// small geometry types and time values.
#pragma once

#include <cstdint>
#include <string>

#include "platform/kernel/clock.h"
#include "platform/wintypes.h"

// Gives framework classes a run-time identity and wraps the platform's point, size, rectangle and
// time values in classes with operators. A class set up with the macros below has one
// CRuntimeClass record that points to its base's record; IsKindOf fetches the object's record
// through a virtual call and leaves the comparison to IsDerivedFrom. The geometry classes add no
// data to the structures they derive from, so they can be passed where the platform expects those
// structures. CTime and CTimeSpan each hold one signed count of seconds and work out their parts
// on demand.
class CObject;

// What a class knows about itself at run time: its name, its base, and how
// to make one (for classes declared with DECLARE_DYNCREATE).
struct CRuntimeClass {
    const char* m_lpszClassName;
    int m_nObjectSize;
    // Null for a class set up with IMPLEMENT_DYNAMIC; IMPLEMENT_DYNCREATE stores the class's
    // static CreateObject here.
    CObject* (*m_pfnCreateObject)();
    const CRuntimeClass* m_pBaseClass;

    // A new object, or null when the class cannot be made dynamically.
    CObject* CreateObject() const;
    BOOL IsDerivedFrom(const CRuntimeClass* base) const;
};

#define RUNTIME_CLASS(class_name) (class_name::GetThisClass())

// The override keyword makes this compile only in a class that inherits GetRuntimeClass from
// CObject. The macro leaves the access at public, so members that follow it need their own access
// label.
#define DECLARE_DYNAMIC(class_name)                                                                          \
public:                                                                                                      \
    static const CRuntimeClass* GetThisClass();                                                              \
    const CRuntimeClass* GetRuntimeClass() const override;

#define DECLARE_DYNCREATE(class_name)                                                                        \
    DECLARE_DYNAMIC(class_name)                                                                              \
    static CObject* CreateObject();

// The record is a function-local static, built on the first GetThisClass call. Building it calls
// GetThisClass of the base, so the base's record exists first whatever the order of static
// initialisation across source files. A wrong base_name still compiles if that class has a record,
// but links the chain past the real base.
#define IMPLEMENT_RUNTIMECLASS_(class_name, base_name, creator)                                              \
    const CRuntimeClass* class_name::GetThisClass()                                                          \
    {                                                                                                        \
        static const CRuntimeClass rc { #class_name, static_cast<int>(sizeof(class_name)), creator,          \
            RUNTIME_CLASS(base_name) };                                                                      \
        return &rc;                                                                                          \
    }                                                                                                        \
    const CRuntimeClass* class_name::GetRuntimeClass() const { return GetThisClass(); }

#define IMPLEMENT_DYNAMIC(class_name, base_name) IMPLEMENT_RUNTIMECLASS_(class_name, base_name, nullptr)

// The class needs a default constructor, since the creator uses plain new. The caller gets a raw
// pointer and has to see that the object is deleted.
#define IMPLEMENT_DYNCREATE(class_name, base_name)                                                           \
    CObject* class_name::CreateObject() { return new class_name; }                                           \
    IMPLEMENT_RUNTIMECLASS_(class_name, base_name, &class_name::CreateObject)

class CObject {
public:
    // Virtual because objects made through CreateObject are held, and may be deleted, as CObject
    // pointers.
    virtual ~CObject() = default;
    static const CRuntimeClass* GetThisClass();
    virtual const CRuntimeClass* GetRuntimeClass() const;
    // Asks for the record of the object's actual class, not of the pointer's type, so a class that
    // leaves out the macros answers as its nearest base that has them.
    BOOL IsKindOf(const CRuntimeClass* rc) const { return GetRuntimeClass()->IsDerivedFrom(rc); }

protected:
    CObject() = default;
};

class CPoint : public POINT {
public:
    CPoint()
        : POINT { 0, 0 }
    {
    }
    CPoint(int x, int y)
        : POINT { x, y }
    {
    }
    CPoint(POINT p)
        : POINT(p)
    {
    }
    // A mouse message's lParam.
    explicit CPoint(LPARAM lParam)
        : POINT { static_cast<SHORT>(LOWORD(static_cast<DWORD_PTR>(lParam))),
            static_cast<SHORT>(HIWORD(static_cast<DWORD_PTR>(lParam))) }
    {
    }
    void Offset(int dx, int dy)
    {
        x += dx;
        y += dy;
    }
    bool operator==(const POINT& o) const { return x == o.x && y == o.y; }
    CPoint operator+(SIZE s) const { return CPoint(x + s.cx, y + s.cy); }
    CPoint operator-(SIZE s) const { return CPoint(x - s.cx, y - s.cy); }
};

class CSize : public SIZE {
public:
    CSize()
        : SIZE { 0, 0 }
    {
    }
    CSize(int cx, int cy)
        : SIZE { cx, cy }
    {
    }
    CSize(SIZE s)
        : SIZE(s)
    {
    }
    bool operator==(const SIZE& o) const { return cx == o.cx && cy == o.cy; }
};

class CRect : public RECT {
public:
    CRect()
        : RECT { 0, 0, 0, 0 }
    {
    }
    CRect(int l, int t, int r, int b)
        : RECT { l, t, r, b }
    {
    }
    CRect(const RECT& r)
        : RECT(r)
    {
    }
    // Right and bottom lie one past the last pixel: point (10, 20) with size (5, 5) gives 10, 20,
    // 15, 25.
    CRect(POINT p, SIZE s)
        : RECT { p.x, p.y, p.x + s.cx, p.y + s.cy }
    {
    }
    // Nothing puts the sides in order: with left 20 and right 5 the width is -15.
    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
    CSize Size() const { return CSize(Width(), Height()); }
    CPoint TopLeft() const { return CPoint(left, top); }
    CPoint BottomRight() const { return CPoint(right, bottom); }
    // Integer division drops the fraction towards zero: sides 0 and 5 give 2, sides -5 and 0 give
    // -2.
    CPoint CenterPoint() const { return CPoint((left + right) / 2, (top + bottom) / 2); }
    // A rectangle with swapped sides counts as empty too, not just one of zero width or height.
    BOOL IsRectEmpty() const { return left >= right || top >= bottom; }
    // Left and top edges are inside, right and bottom are outside, so of two rectangles sharing an
    // edge only one holds a point on it.
    BOOL PtInRect(POINT p) const { return p.x >= left && p.x < right && p.y >= top && p.y < bottom; }
    void SetRect(int l, int t, int r, int b) { *this = CRect(l, t, r, b); }
    void SetRectEmpty() { *this = CRect(); }
    void OffsetRect(int dx, int dy)
    {
        left += dx;
        right += dx;
        top += dy;
        bottom += dy;
    }
    // Both sides move, so the width grows by twice dx: 10 to 20 with dx 2 becomes 8 to 22.
    // Negative amounts shrink, which DeflateRect relies on.
    void InflateRect(int dx, int dy)
    {
        left -= dx;
        right += dx;
        top -= dy;
        bottom += dy;
    }
    void DeflateRect(int dx, int dy) { InflateRect(-dx, -dy); }
    BOOL IntersectRect(const RECT& a, const RECT& b);
    bool operator==(const RECT& o) const
    {
        return left == o.left && top == o.top && right == o.right && bottom == o.bottom;
    }
    // Points into this object, so a callee that writes through it changes the rectangle; the
    // pointer must not outlive it.
    operator LPRECT() { return this; }
    operator LPCRECT() const { return this; }
};

class CTimeSpan {
public:
    CTimeSpan() = default;
    explicit CTimeSpan(std::int64_t seconds)
        : m_span(seconds)
    {
    }
    // Days are widened to 64 bits before the first multiplication, which carries the rest of the
    // sum in 64 bits. 1 day, 2:03:04 gives 93784. Parts outside their usual range simply add up,
    // so 90 minutes is an hour and a half.
    CTimeSpan(long days, int hours, int minutes, int seconds)
        : m_span(((std::int64_t(days) * 24 + hours) * 60 + minutes) * 60 + seconds)
    {
    }
    std::int64_t GetDays() const { return m_span / 86400; }
    std::int64_t GetTotalHours() const { return m_span / 3600; }
    // The part left after whole days: 90061 seconds are 25 total hours and 1 day, so 1. Division
    // truncates towards zero, so the parts of a negative span are negative as well: -90 seconds
    // give -1 minute and -30 seconds.
    int GetHours() const { return static_cast<int>(GetTotalHours() - GetDays() * 24); }
    std::int64_t GetTotalMinutes() const { return m_span / 60; }
    int GetMinutes() const { return static_cast<int>(GetTotalMinutes() - GetTotalHours() * 60); }
    std::int64_t GetTotalSeconds() const { return m_span; }
    int GetSeconds() const { return static_cast<int>(m_span - GetTotalMinutes() * 60); }
    // %D days, %H hours (0-23), %M minutes, %S seconds, %% a percent sign.
    std::u16string Format(std::u16string_view format) const;
    CTimeSpan operator+(CTimeSpan o) const { return CTimeSpan(m_span + o.m_span); }
    CTimeSpan operator-(CTimeSpan o) const { return CTimeSpan(m_span - o.m_span); }
    auto operator<=>(const CTimeSpan&) const = default;

private:
    std::int64_t m_span = 0;
};

// A time of the device's local clock, to the second.
class CTime {
public:
    CTime() = default;
    CTime(int year, int month, int day, int hour, int minute, int second);
    explicit CTime(const SYSTEMTIME& st);
    static CTime GetCurrentTime();
    int GetYear() const;
    int GetMonth() const;
    int GetDay() const;
    // The added 86400 keeps times before 1970 in range, as % keeps the sign of its left side: -1
    // becomes 86399, which is hour 23. GetMinute and GetSecond do the same and give 59.
    int GetHour() const { return static_cast<int>(((m_time % 86400) + 86400) % 86400 / 3600); }
    int GetMinute() const { return static_cast<int>(((m_time % 3600) + 3600) % 3600 / 60); }
    int GetSecond() const { return static_cast<int>(((m_time % 60) + 60) % 60); }
    // Seconds since 1 January 1970.
    std::int64_t GetTime() const { return m_time; }
    CTimeSpan operator-(CTime o) const { return CTimeSpan(m_time - o.m_time); }
    CTime operator+(CTimeSpan s) const;
    CTime operator-(CTimeSpan s) const;
    auto operator<=>(const CTime&) const = default;

private:
    std::int64_t m_time = 0;
};
