// The nine visual looks (ids 210 … 218): the Fusion style with one palette per look.
#pragma once

#include <QString>

namespace gorva {

struct Look {
    int id;
    QString menuText;
};
const Look* Looks();  // 9 entries, ids 210 … 218 in order
void ApplyLook(int id);

}  // namespace gorva
