#pragma once
#include "halvane/format/tables.hpp"
#include "halvane/frame/dataframe.hpp"
