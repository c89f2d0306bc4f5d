#include "halvane/errors.hpp"
