#include "pending.h"

Status scheduleDeleteOnReboot(const std::string&) {
    return fail("remocao no proximo reboot indisponivel nesta plataforma");
}
