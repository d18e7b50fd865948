// The icon package ships this icon without its type file.
declare module "lucide-solid/icons/bold" {
  import type { LucideProps } from "lucide-solid";
  const Bold: (props: LucideProps) => import("solid-js").JSX.Element;
  export default Bold;
}
