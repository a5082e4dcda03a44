set x to "a\"b\\c\n\t\r" & return & 1.0E+9 -- c
(* (* n *) *) set y to {1, "2", {3}} ¬
  & x
