#include "halvane/frame/table.hpp"

#include "frame/detail_column.hpp"
#include "halvane/core/fetchers.hpp"
