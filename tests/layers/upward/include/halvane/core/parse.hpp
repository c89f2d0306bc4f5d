#pragma once
#include "halvane/format/tables.hpp"
