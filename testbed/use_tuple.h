// The completion token of the testbed's coroutines: a wait hands back its
// error as a value beside its result instead of throwing.
#pragma once

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace zantaro::testbed {

inline constexpr auto Tuple = boost::asio::as_tuple(boost::asio::use_awaitable);

}  // namespace zantaro::testbed
