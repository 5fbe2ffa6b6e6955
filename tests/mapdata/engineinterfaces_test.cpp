#include "mapdata/engine/engineinterfaces.h"
#include "mapdata/engine/engineobjects.h"

#include <gtest/gtest.h>

#include <type_traits>

namespace {

using namespace RetrievalEngine;

// One pointer reaches every root of the facade's interface.
static_assert(std::is_base_of_v<IMapAccess, IRetrievalEngine>);
static_assert(std::is_base_of_v<IMapSearch, IRetrievalEngine>);
static_assert(std::is_base_of_v<IAreaQuery, IRetrievalEngine>);
static_assert(std::is_base_of_v<IResultSets, IRetrievalEngine>);
static_assert(std::is_abstract_v<IRetrievalEngine>);

} // namespace
