#pragma once
// Headers nearly every test file includes, compiled once per build into the
// test programs' precompiled header. Only outside headers belong here: a
// header of the program's own would rebuild every test file whenever it changes.
#include "core/pch.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <future>
#include <limits>
#include <set>
#include <stdexcept>
#include <thread>
#include <utility>
