/* SPDX-License-Identifier: MIT */
#include "model/owner.h"

#include "cli/term_text.h"

#include "provider_posix/dirs.h"

#include <cstdarg>
#include <cstdio>

bool cli_owner_enter(cli_owner *o, const char *fmt, ...)
{
    o->whom[0] = '\0';
    o->how = zu_user_dir_enter(&o->scope.id);
    if (o->how != zu_identity_refused) {
        cli_as_whom(&o->scope.id, o->how, o->whom, sizeof o->whom);
        return true;
    }
    if (fmt) {
        char what[1024], why[cli_refusal_size];
        va_list ap;
        va_start(ap, fmt);
        (void)vsnprintf(what, sizeof what, fmt, ap);
        va_end(ap);
        cli_user_dir_refusal(why, sizeof why);
        cli_say(stderr, "%s: %s", what, why);
    }
    return false;
}

void cli_user_name(uid_t uid, char *out, size_t size)
{
    zu_user_record rec;
    if (zu_user_lookup(uid, &rec))
        snprintf(out, size, "%s", rec.name);
    else
        snprintf(out, size, "%u", static_cast<unsigned>(uid));
}

namespace {

/* The name of the user directory's owner, for messages: the user's name,
 * else the number, else "?". Asked while no identity is taken on. */
void user_dir_owner_name(char *out, size_t size)
{
    zu_user_dir_owner o;
    zu_user_dir_owner_of(&o);
    if (o.kind == zu_owner_user)
        cli_user_name(o.uid, out, size);
    else
        snprintf(out, size, "?");
}

}

void cli_user_dir_refusal(char *out, size_t size)
{
    zu_user_dir_owner o;
    zu_user_dir_owner_of(&o);
    char a[cli_owner_name_size], b[cli_owner_name_size];
    switch (o.kind) {
    case zu_owner_missing:
        snprintf(out, size, "the folder it starts from does not exist, so no owner's rights can be taken on");
        return;
    case zu_owner_mixed:
        cli_user_name(o.uid, a, sizeof a);
        cli_user_name(o.other, b, sizeof b);
        snprintf(out, size, "its folders belong to two users, %s and %s, so neither's rights are taken on", a, b);
        return;
    case zu_owner_none:
    case zu_owner_user:
        break;
    }
    user_dir_owner_name(a, sizeof a);
    snprintf(out, size, "the rights of its owner, user %s, can't be taken on", a);
}

void cli_as_whom(const zu_identity *id, int how, char *out, size_t size)
{
    out[0] = '\0';
    if (how != zu_identity_owner)
        return;
    char name[cli_owner_name_size];
    cli_user_name(id->owner, name, sizeof name);
    snprintf(out, size, " as user %s", name);
}
