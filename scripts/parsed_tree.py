"""The project as the compiler parses it: matchers of the syntax tree (clang-query) run on every unit
of the compile database of a build, and the places where each matched, as (file, line, rule).

The matchers see types and calls as the compiler resolved them, whatever aliases, namespaces or
macros spelled them. Each unit's matches are kept in the build folder and made again only when its
command or a file that it read has changed, as compiled_tree.py tells.
"""
import concurrent.futures
import json
import os
import re
import subprocess

from compiled_tree import JOBS, Tree, relative

CACHE_FORMAT = 1
BINDS = re.compile(r'^(.*?):(\d+):\d+: note: "(\w+)" binds here$')

# Named parts of the matchers below.
LETS = r"""
let lockClass namedDecl(hasAnyName("::std::mutex", "::std::recursive_mutex", "::std::timed_mutex", "::std::recursive_timed_mutex", "::std::shared_mutex", "::std::shared_timed_mutex", "::std::atomic_flag", "::std::counting_semaphore"))
let cLockName typedefNameDecl(hasAnyName("::pthread_mutex_t", "::pthread_rwlock_t", "::pthread_spinlock_t", "::mtx_t", "::sem_t"))
let cLock qualType(anyOf(hasDeclaration(cLockName), hasDeclaration(typedefNameDecl(hasType(qualType(hasDeclaration(cLockName))))), hasDeclaration(typedefNameDecl(hasType(qualType(hasDeclaration(typedefNameDecl(hasType(qualType(hasDeclaration(cLockName)))))))))))
let plainLock qualType(hasUnqualifiedDesugaredType(recordType(hasDeclaration(lockClass))))
let holdsLock qualType(anyOf(plainLock, hasUnqualifiedDesugaredType(arrayType(hasElementType(plainLock))), hasUnqualifiedDesugaredType(recordType(hasDeclaration(classTemplateSpecializationDecl(hasAnyTemplateArgument(refersToType(plainLock))))))))
let result qualType(hasUnqualifiedDesugaredType(recordType(hasDeclaration(cxxRecordDecl(hasName("::zv::Result"))))))
let resultish expr(anyOf(hasType(result), hasType(pointerType(pointee(result))), hasType(referenceType(pointee(result)))))
let hresult qualType(hasDeclaration(typedefNameDecl(hasName("::zv::HRESULT"))))
let bitsOf callExpr(callee(functionDecl(hasName("::zv::HResultBitsOf"))))
"""

# Each rule: its name, as the checks ask for it, and its matcher, which binds the name.
MATCHERS = {
    "lock_declared": "decl(anyOf(varDecl(hasType(holdsLock)), fieldDecl(hasType(holdsLock)), "
                     "varDecl(hasType(cLock)), fieldDecl(hasType(cLock)), "
                     "cxxRecordDecl(isDerivedFrom(lockClass)), "
                     "typedefNameDecl(hasType(holdsLock))))",
    "lock_made": "expr(anyOf(cxxNewExpr(hasType(pointerType(pointee(holdsLock)))), "
                 "callExpr(callee(functionDecl(hasAnyTemplateArgument(refersToType(plainLock)))))))",
    "lock_called": "callExpr(callee(functionDecl(matchesName("
                   "\"^::(pthread_(mutex|rwlock|spin)_|mtx_|sem_|cnd_)\"))))",
    "result_cast": "explicitCastExpr(unless(hasType(voidType())), anyOf("
                   "allOf(resultish, unless(hasSourceExpression(ignoringImpCasts(resultish)))), "
                   "allOf(unless(resultish), hasSourceExpression(ignoringImpCasts(resultish)))))",
    "result_bytes": "expr(anyOf(implicitCastExpr(hasImplicitDestinationType(pointerType(pointee("
                    "voidType()))), hasSourceExpression(expr(hasType(pointerType(pointee(result)))))), "
                    "callExpr(callee(functionDecl(hasName(\"::std::bit_cast\"))), anyOf(hasType(result), "
                    "hasArgument(0, expr(hasType(result)))))))",
    "result_union": "fieldDecl(hasType(result), hasParent(recordDecl(isUnion())))",
    "result_of_code": "callExpr(callee(functionDecl(hasName(\"::zv::ResultFromBits\"))), "
                      "hasArgument(0, ignoringParenCasts(anyOf(integerLiteral(), "
                      "unaryOperator(hasUnaryOperand(ignoringParenCasts(integerLiteral()))), "
                      "declRefExpr(to(varDecl(hasType(isConstQualified())))), "
                      "callExpr(callee(functionDecl(hasName(\"::zv::MakeResult\"))))))))",
    "result_bits_returned": "returnStmt(forFunction(functionDecl(returns(hresult))), "
                            "hasReturnValue(ignoringParenImpCasts(anyOf(bitsOf, "
                            "conditionalOperator(anyOf(hasTrueExpression(ignoringParenImpCasts(bitsOf)), "
                            "hasFalseExpression(ignoringParenImpCasts(bitsOf)))), "
                            "declRefExpr(to(varDecl(hasInitializer(ignoringParenImpCasts(bitsOf)))))))))",
    "result_bits_kept": "returnStmt(hasReturnValue(ignoringParenImpCasts(declRefExpr(to(varDecl("
                        ").bind(\"returned\"))))), forFunction(functionDecl(returns(hresult), "
                        "hasDescendant(binaryOperator(hasOperatorName(\"=\"), hasLHS(declRefExpr(to("
                        "varDecl(equalsBoundNode(\"returned\"))))), hasRHS(ignoringParenImpCasts(bitsOf)))))))",
}


def query_file():
    lines = ["set bind-root false", "set output diag"]
    lines += [line for line in LETS.strip().split("\n")]
    lines += [f"match {matcher}.bind(\"{name}\")" for name, matcher in MATCHERS.items()]
    return "\n".join(lines) + "\n"


def match_unit(build, entry, script):
    source = os.path.join(entry["directory"], entry["file"])
    run = subprocess.run(["clang-query-16", "-p", build, "-f", script,
                          "--extra-arg=-Wno-unknown-warning-option", source],
                         stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                         errors="replace", check=False)
    found = []
    for line in run.stdout.split("\n"):
        bound = BINDS.match(line)
        if bound and bound.group(3) in MATCHERS:
            found.append([os.path.normpath(os.path.join(entry["directory"], bound.group(1))),
                          int(bound.group(2)), bound.group(3)])
    if re.search(r"^\d+:\d+: ", run.stdout, re.M) or run.returncode and not found:
        raise RuntimeError(f"{entry['file']}: clang-query failed:\n{run.stdout.strip()[-2000:]}")
    return found


def matches(build, root, files=(), jobs=None):
    """(file, line, rule) for each match in the tree, each once, files from the root."""
    tree = Tree(build, root, files, jobs)
    script = os.path.join(build, "checks.query")
    text = query_file()
    if not os.path.exists(script) or open(script, encoding="utf-8").read() != text:
        with open(script, "w", encoding="utf-8") as out:
            out.write(text)
    cache_path = os.path.join(build, "parsed-matches.json")
    try:
        with open(cache_path, encoding="utf-8") as cached:
            data = json.load(cached)
        cache = data["units"] if data.get("format") == CACHE_FORMAT and data.get(
            "query") == text else {}
    except (OSError, ValueError, KeyError):
        cache = {}
    fresh, todo = {}, []
    for key, (entry, unit) in tree.units.items():
        if unit.get("error"):
            continue  # check-includes says why the compiler cannot read it.
        known = cache.get(key)
        if known and known["time"] == unit["time"] and known["command"] == unit["command"]:
            fresh[key] = known
        else:
            todo.append((key, entry, unit))
    with concurrent.futures.ThreadPoolExecutor(jobs or JOBS) as pool:
        for (key, _, unit), found in zip(todo, pool.map(
                lambda t: match_unit(build, t[1], script), todo)):
            fresh[key] = {"time": unit["time"], "command": unit["command"], "found": found}
    if not files:
        with open(cache_path + ".new", "w", encoding="utf-8") as out:
            json.dump({"format": CACHE_FORMAT, "query": text, "units": fresh}, out)
        os.replace(cache_path + ".new", cache_path)
    seen = set()
    for item in fresh.values():
        for file, line, rule in item["found"]:
            where = relative(root, file)
            if where is not None and (where, line, rule) not in seen:
                seen.add((where, line, rule))
                yield where, line, rule

