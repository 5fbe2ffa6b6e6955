// The attribute lists of a crossing record and the iterators over them.
//
// The attribute block holds four lists, each a run of 32-bit words:
//   A  mandatory manoeuvres: entering by nibble 1, the crossing may be left
//      only by nibble 0
//   B  restricted manoeuvres: leaving by nibble 0 after entering by nibble 1,
//      and by nibbles 2 … k-1 at the crossings passed before, is forbidden
//   C  per-link values for vehicle classes
//   D  per-link direction codes for vehicle classes
// An A or B item starts with a word whose low 16 bits hold the list's item
// count (bits 0-3, first item only), the vehicle class (4-7), the number of
// link nibbles k (8-11) and nibble 0 (12-15); bytes 2 and 3 hold nibbles 1 to
// 4, and an item with k > 5 has (k - 6) / 4 + 1 further words carrying four
// nibbles each in their bytes 2 and 3. Nibble 0 reads as 0 to 15, later
// nibbles as signed 4-bit values (8 to 15 are -8 to -1, compared as 16-bit
// values, so they never name a link).
// C and D hold 16-bit entries: link index (bits 0-3), value (4-5), class A
// (6-9), class B (10-13), last entry of the link's group (14). The list's
// last slot holds an entry only when its bit 14 is set.
// An item or entry that would run past its list ends the list.
#pragma once

#include "foundation/refcntptr.h"
#include "roadnet/crossingrecord.h"

#include <cstdint>

// The words of one list: a span inside a record's attribute block.
struct AttributeSpan {
    const std::uint8_t* data = nullptr;
    std::uint32_t bytes = 0;

    bool isEmpty() const { return bytes == 0; }
};

enum class AttributeList { A = 0, B = 1, C = 2, D = 3 };

// The list of a record's attribute block; empty without a block or when the
// list has no words.
AttributeSpan attributeList(const CrossingRecord& record, AttributeList list);

// The crossing carries turn rules: a forbidden-turn list, or items in list A
// (mandatory turns) or B (restricted manoeuvres) of its attribute block.
bool hasTurnRules(const CrossingRecord& record);

// One item of list A or B.
struct ManoeuvreItem {
    const std::uint8_t* data = nullptr;
    std::uint32_t words = 0;

    std::uint32_t vehicleClass() const;
    std::uint32_t nibbleCount() const;
    // Nibble 0 as 0 to 15, later ones sign-extended; -1 for a nibble that
    // lies beyond the item's words.
    std::int32_t nibble(std::uint32_t j) const;
    // Nibble j equals the link index (compared as 16-bit values).
    bool nibbleIs(std::uint32_t j, std::uint32_t link) const
    {
        return std::uint16_t(nibble(j)) == std::uint16_t(link);
    }
    // The class does not restrict the mode: class 0 or the mode itself;
    // class 15 restricts modes 1, 4, 5, 7, 10 and 11.
    bool notFor(std::uint32_t mode) const;
};

// Walks the items of list A or B.
class ManoeuvreCursor {
public:
    explicit ManoeuvreCursor(AttributeSpan list);
    bool hasMore() const { return m_index < m_count && m_item.data != nullptr; }
    const ManoeuvreItem& item() const { return m_item; }
    void next();

private:
    void load();

    AttributeSpan m_list;
    std::uint32_t m_offset = 0;
    std::uint32_t m_index = 0;
    std::uint32_t m_count = 0;
    ManoeuvreItem m_item;
};

// One visit of a list C or D entry.
struct ClassEntry {
    std::uint32_t link = 0;
    std::uint32_t value = 0;
    std::uint32_t classA = 0;
    std::uint32_t classB = 0;
    bool last = false;
};
ClassEntry decodeClassEntry(std::uint16_t raw);

// Walks the entries of list C or D; an entry with a class B is visited twice,
// first for class A, then for class B.
class ClassEntryCursor {
public:
    explicit ClassEntryCursor(AttributeSpan list);
    bool hasMore() const { return m_exists; }
    const ClassEntry& entry() const { return m_entry; }
    // Class A on the first visit, class B on the second.
    std::uint32_t vehicleClass() const { return m_second ? m_entry.classB : m_entry.classA; }
    void next();

private:
    void load();

    AttributeSpan m_list;
    std::uint32_t m_slot = 0;
    bool m_second = false;
    bool m_exists = false;
    ClassEntry m_entry;
};

// The item views handed out by the list iterators.
class MandatoryItem {
public:
    virtual std::uint32_t vehicleClass();
    virtual std::uint32_t nibbleCount();
    virtual std::int32_t nibble(std::uint32_t j);
    virtual ~MandatoryItem() = default;

    ManoeuvreItem m_item;
};

class RestrictedItem {
public:
    virtual std::uint32_t vehicleClass();
    virtual bool notFor(std::uint32_t mode);
    virtual std::uint32_t nibbleCount();
    virtual std::int32_t nibble(std::uint32_t j);
    virtual ~RestrictedItem() = default;

    ManoeuvreItem m_item;
};

class ClassItem {
public:
    virtual std::uint32_t vehicleClass();
    virtual std::uint32_t value();
    virtual std::uint32_t linkIndex();
    virtual ~ClassItem() = default;

    std::uint32_t m_class = 0;
    ClassEntry m_entry;
};

// An iterator over list A or B; the item view stays valid until `next`.
template <class View> class ManoeuvreListIterator {
public:
    explicit ManoeuvreListIterator(AttributeSpan list)
        : m_cursor(list)
    {
    }
    virtual void next() { m_cursor.next(); }
    virtual bool hasMore() { return m_cursor.hasMore(); }
    virtual View& item()
    {
        m_view.m_item = m_cursor.item();
        return m_view;
    }
    virtual ~ManoeuvreListIterator() = default;

private:
    ManoeuvreCursor m_cursor;
    View m_view;
};

class ClassListIterator {
public:
    explicit ClassListIterator(AttributeSpan list)
        : m_cursor(list)
    {
    }
    virtual void next() { m_cursor.next(); }
    virtual bool hasMore() { return m_cursor.hasMore(); }
    virtual ClassItem& item();
    virtual ~ClassListIterator() = default;

private:
    ClassEntryCursor m_cursor;
    ClassItem m_view;
};

using MandatoryListIterator = ManoeuvreListIterator<MandatoryItem>;
using RestrictedListIterator = ManoeuvreListIterator<RestrictedItem>;
using MandatoryListPtr = zeb::RefCntPtr<MandatoryListIterator, zeb::MTModel>;
using RestrictedListPtr = zeb::RefCntPtr<RestrictedListIterator, zeb::MTModel>;
using ClassListPtr = zeb::RefCntPtr<ClassListIterator, zeb::MTModel>;

// A crossing's attribute block. It points into page memory: use it while the
// crossing handle it came from stands on the crossing. An iterator that
// cannot be made is empty.
class CrossingAttributes {
public:
    explicit CrossingAttributes(const CrossingRecord& record);

    virtual MandatoryListPtr listA();
    virtual RestrictedListPtr listB();
    virtual ClassListPtr listC();
    virtual ClassListPtr listD();
    virtual ~CrossingAttributes() = default;

    CrossingAttributes(const CrossingAttributes&) = delete;
    CrossingAttributes& operator=(const CrossingAttributes&) = delete;

private:
    AttributeSpan m_lists[4];
};
using CrossingAttributesPtr = zeb::RefCntPtr<CrossingAttributes, zeb::MTModel>;
