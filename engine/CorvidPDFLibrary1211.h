// The engine facade (filled in by the facade work).
#pragma once
