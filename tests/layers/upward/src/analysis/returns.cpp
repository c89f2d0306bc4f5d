#include "halvane/core/errors.hpp"
#include "halvane/frame/series.hpp"
