/*
 * Builds advices and advice lists whose answers the test fixes beforehand, and hands them out in
 * counted pointers. The list shares its advices through AdvicePtr and walks them with an index
 * that next() moves and current() reads.
 */
#include "testsupport/guidance/fakeadvice.h"

#include "testsupport/routecalc/routefixture.h"

#include <new>
#include <utility>

namespace testsupport {

AdvicePtr FakeAdvice::create(std::vector<JunctionPictogram> pictograms, bool followUp,
    FloatPoint junctionPoint, RouteCursorPtr position)
{
    auto* advice = new (std::nothrow) FakeAdvice;
    if (!advice)
        return AdvicePtr();
    // Adopted before anything else is allocated, so that the early returns below release the
    // advice.
    AdvicePtr result = zeb::adopt<AdvicePtr>(static_cast<IAdvice*>(advice));
    auto list = zeb::adopt<JunctionPictogramListPtr>(new (std::nothrow) JunctionPictogramList);
    if (!list)
        return AdvicePtr();
    for (JunctionPictogram& p : pictograms) {
        auto record = zeb::adopt<JunctionPictogramPtr>(new (std::nothrow) JunctionPictogram(std::move(p)));
        if (!record)
            return AdvicePtr();
        list->records.push_back(record);
    }
    advice->pictograms = list;
    advice->followUp = followUp;
    advice->junctionPoint = junctionPoint;
    advice->position = std::move(position);
    return result;
}

RouteCursorPtr FakeAdvice::positionAtLink(std::int32_t link)
{
    RouteFixtureElement element;
    element.element.link = link;
    return RouteFixture::create({ element });
}

AdviceListPtr FakeAdviceList::create(std::vector<AdvicePtr> advices, std::size_t index)
{
    auto* list = new (std::nothrow) FakeAdviceList;
    if (!list)
        return AdviceListPtr();
    list->m_advices = std::move(advices);
    list->m_index = index;
    return zeb::adopt<AdviceListPtr>(static_cast<IAdviceList*>(list));
}

bool FakeAdviceList::next()
{
    // The index stops one past the last advice: with two advices it goes 0, 1, 2 and stays there,
    // so further calls keep returning false and current() gives an empty pointer.
    if (m_index < m_advices.size())
        ++m_index;
    return hasCurrent();
}

AdvicePtr FakeAdviceList::current() { return hasCurrent() ? m_advices[m_index] : AdvicePtr(); }

} // namespace testsupport
