#pragma once
#include "halvane/errors.hpp"
#include "halvane/util/textforms.hpp"

#include <vector>
