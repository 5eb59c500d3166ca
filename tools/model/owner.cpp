/* SPDX-License-Identifier: MIT */
#include "model/owner.h"

#include "cli/term_text.h"

#include "catalogue/dirs.h"

#include <cstdarg>
#include <cstdio>

namespace {

/* Room for why the user directory's owner's rights can't be had. */
constexpr size_t refusal_size = 2 * cli_owner_name_size + 96;

/* A user's name for messages, else the number. */
void user_name(uid_t uid, char *out, size_t size)
{
    zu_user_record rec;
    if (zu_user_lookup(uid, &rec))
        snprintf(out, size, "%s", rec.name);
    else
        snprintf(out, size, "%u", static_cast<unsigned>(uid));
}

/* The name of the user directory's owner, for messages: the user's name,
 * else the number, else "?". Asked while no identity is taken on. */
void user_dir_owner_name(char *out, size_t size)
{
    zu_user_dir_owner o;
    zu_user_dir_owner_of(&o);
    if (o.kind == zu_owner_user)
        user_name(o.uid, out, size);
    else
        snprintf(out, size, "?");
}

/* Why a privileged caller may not work under the user directory. */
void user_dir_refusal(char *out, size_t size)
{
    zu_user_dir_owner o;
    zu_user_dir_owner_of(&o);
    char a[cli_owner_name_size], b[cli_owner_name_size];
    switch (o.kind) {
    case zu_owner_missing:
        snprintf(out, size, "the folder it starts from does not exist, so no owner's rights can be taken on");
        return;
    case zu_owner_mixed:
        user_name(o.uid, a, sizeof a);
        user_name(o.other, b, sizeof b);
        snprintf(out, size, "its folders belong to two users, %s and %s, so neither's rights are taken on", a, b);
        return;
    case zu_owner_none:
    case zu_owner_user:
        break;
    }
    user_dir_owner_name(a, sizeof a);
    snprintf(out, size, "the rights of its owner, user %s, can't be taken on", a);
}

/* " as user NAME" while the owner's identity is on (how is what
 * zu_user_dir_enter returned), else "". */
void as_whom(const zu_identity *id, int how, char *out, size_t size)
{
    out[0] = '\0';
    if (how != zu_identity_owner)
        return;
    char name[cli_owner_name_size];
    user_name(id->owner, name, sizeof name);
    snprintf(out, size, " as user %s", name);
}

}

bool cli_owner_enter(cli_owner *o, const char *fmt, ...)
{
    o->whom[0] = '\0';
    o->how = zu_user_dir_enter(&o->scope.id);
    if (o->how != zu_identity_refused) {
        as_whom(&o->scope.id, o->how, o->whom, sizeof o->whom);
        return true;
    }
    if (fmt) {
        char what[1024], why[refusal_size];
        va_list ap;
        va_start(ap, fmt);
        (void)vsnprintf(what, sizeof what, fmt, ap);
        va_end(ap);
        user_dir_refusal(why, sizeof why);
        cli_say(stderr, "%s: %s", what, why);
    }
    return false;
}
