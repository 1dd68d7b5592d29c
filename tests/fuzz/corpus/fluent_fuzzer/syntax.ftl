# A comment
-brand = Corvanta
    .gender = neuter
hello = Hello, { $name }! Welcome to { -brand }.
items = { $count ->
    [one] One item
   *[other] { NUMBER($count, minimumFractionDigits: 1) } items
}
login =
    .label = Log in
    .tooltip = { hello }
broken = { $unclosed
