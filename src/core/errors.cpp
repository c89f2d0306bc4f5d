#include "halvane/core/errors.hpp"
