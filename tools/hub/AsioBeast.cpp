// The compiled parts of Asio and Beast, once for the whole hub (BOOST_ASIO_SEPARATE_COMPILATION
// and BOOST_BEAST_SEPARATE_COMPILATION): the other files then carry only the templates they
// instantiate, not every non-template function of both libraries again.

// Asio 1.74's coroutine header uses std::exchange without including <utility>.
#include <utility>

#include <boost/asio/impl/src.hpp>
#include <boost/asio/ssl/impl/src.hpp>
#include <boost/beast/src.hpp>
