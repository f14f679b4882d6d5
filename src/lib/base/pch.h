#pragma once
// Precompiled for build speed only; every file still includes what it uses.
#include <boost/asio.hpp>
#include <boost/beast.hpp>
#include <nlohmann/json.hpp>
