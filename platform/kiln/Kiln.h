// Every public header of the sequence numbers.
#pragma once
#include <kiln/Seqno32.h>
