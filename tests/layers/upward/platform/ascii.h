// The lowest layer, including nothing of its own tree.
#pragma once
