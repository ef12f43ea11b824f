// The completion token of the core's coroutines: a wait hands back its error
// as a value beside its result instead of throwing, so each caller decides
// what an ending means.
#pragma once

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace zantaro::core {

inline constexpr auto useTuple = boost::asio::as_tuple(boost::asio::use_awaitable);

}  // namespace zantaro::core
